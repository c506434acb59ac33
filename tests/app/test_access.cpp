// What a person without a mouse or without sight meets: every control a screen reader reaches has
// a name at every badge level.

#include "account_screens_fixture.h"
#include "myWidgets/card.h"
#include "myWidgets/spinner.h"
#include "pages/dashboard_page.h"
#include "pages/login_page.h"
#include "pages/register_page.h"
#include "test_main.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QTabBar>
#include <algorithm>

using namespace teq;
using namespace teq::test;

namespace {

const QStringList kDashboardCards = {"timeEntriesCard", "clientDataCard", "serviceTypesCard", "employeeInfoCard"};

bool reachable(QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

// "Class#objectName" of each control in `root` that Tab reaches and a screen reader cannot name.
QStringList unnamedControls(QWidget* root)
{
    QStringList unnamed;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!reachable(widget) || !accessibleName(widget).isEmpty()) continue;
        // A field's inner editor is named through the field; a focus proxy's owner is not reached.
        unnamed << QStringLiteral("%1#%2 in %3")
                       .arg(widget->metaObject()->className(), widget->objectName(),
                            widget->parentWidget() ? widget->parentWidget()->objectName() : QString());
    }
    return unnamed;
}

bool settled(QWidget* screen)
{
    const auto spinners = screen->findChildren<Spinner*>();
    return std::none_of(spinners.begin(), spinners.end(), [](Spinner* spinner) { return spinner->isVisible(); });
}

void walk(const QString& where, QWidget* screen)
{
    waitUntil([&] { return settled(screen); }, 10000);
    QCoreApplication::processEvents();
    QStringList unnamed;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) unnamed << unnamedControls(window);
    QVERIFY2(unnamed.isEmpty(), qPrintable(where + ": " + unnamed.join(", ")));
}

}  // namespace

class AccessTest : public QObject {
    Q_OBJECT

private slots:
    void signedOutScreensNameEveryControl()
    {
        signOutIfSignedIn();
        testApp().window().resize(1024, 768);
        STEP(walk("Sign In", showScreen(new LoginPage)));
        STEP(walk("Register", showScreen(new RegisterPage)));
    }

    void everyScreenNamesEveryControl_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 1; level <= 4; ++level) QTest::addRow("badge %d", level) << level;
    }

    void everyScreenNamesEveryControl()
    {
        QFETCH(int, level);
        signIn(createUser(level));
        testApp().window().resize(1024, 768);
        auto* dashboard = showScreen(new DashboardPage);
        QVERIFY(waitUntil([&] { return dashboard->findChild<QWidget*>("timeEntriesCard") != nullptr; }));
        STEP(walk("Dashboard", dashboard));
        dashboard->openEndDrawer();
        STEP(walk("Dashboard side panel", dashboard));
        dashboard->closeEndDrawer();
        auto* profile = dashboard->findChild<QAbstractButton*>("profileButton");
        click(profile);
        QVERIFY(waitUntil([&] { return navigator().top() != dashboard; }));
        STEP(walk("Profile", navigator().top()));
        navigator().pop();
        for (const QString& name : kDashboardCards) {
            auto* card = dashboard->findChild<Card*>(name);
            if (!card) card = dashboard->findChild<QWidget*>(name) ? dashboard->findChild<QWidget*>(name)->findChild<Card*>() : nullptr;
            if (!card || !card->isVisible()) continue;
            card->setFocus();
            QTest::keyClick(card, Qt::Key_Return);
            QVERIFY2(waitUntil([&] { return navigator().top() != dashboard; }), qPrintable(name));
            QWidget* screen = navigator().top();
            STEP(walk(name, screen));
            if (auto* tabs = screen->findChild<QTabBar*>("tabBar"))
                for (int tab = 1; tab < tabs->count(); ++tab) {
                    tabs->setCurrentIndex(tab);
                    STEP(walk(name + " tab " + tabs->tabText(tab), screen));
                }
            navigator().pop();
            QVERIFY(waitUntil([&] { return navigator().top() == dashboard; }));
        }
    }
};

TEQ_TEST_MAIN(AccessTest)
#include "test_access.moc"
