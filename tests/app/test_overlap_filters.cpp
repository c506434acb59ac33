// The filters the session overlap check reads stored sessions with: the same client or the same
// employee, and every session that overlaps the new block's time window.
#include "myWidgets/time_entry_overlap.h"
#include "test_main.h"

#include <QtTest/QTest>

class TestOverlapFilters : public QObject {
    Q_OBJECT

private slots:
    void filterTexts()
    {
        QCOMPARE(teq::sameClientOrEmployeeFilter(7, "u-1"), "client.eq.7,employee_id.eq.u-1");
        QCOMPARE(teq::overlappingTimeFilter(QDateTime({2025, 3, 7}, {9, 0}), QDateTime({2025, 3, 7}, {10, 30})),
                 "and(start_ts.gte.2025-03-07T09:00:00.000,start_ts.lt.2025-03-07T10:30:00.000),"
                 "and(end_ts.gt.2025-03-07T09:00:00.000,end_ts.lte.2025-03-07T10:30:00.000),"
                 "and(start_ts.lt.2025-03-07T09:00:00.000,end_ts.gt.2025-03-07T10:30:00.000)");
    }
};

TEQ_TEST_MAIN(TestOverlapFilters)
#include "test_overlap_filters.moc"
