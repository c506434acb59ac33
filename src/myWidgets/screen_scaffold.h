#pragma once
// A screen's frame: title bar (back arrow, title, actions, optional tabs), body, floating
// action button and a side panel sliding in from the end.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace teq {

class DiscardGuard;

struct TabSpec {
    QIcon icon;
    QString text;
};

class ScreenScaffold : public QWidget {
    Q_OBJECT
public:
    explicit ScreenScaffold(QWidget* parent = nullptr);

    // Title: plain text in the title-bar colours, or any widget (teqPageTitle, a search field).
    void setTitle(const QString& text);
    void setTitleWidget(QWidget* title);
    QWidget* titleWidget() const;
    void setTitleBarColors(const QColor& background, const QColor& foreground);
    QColor titleForeground() const { return m_titleForeground; }
    // Space before the title when there is no back arrow.
    void setLeadingSpace(int width);
    // While the screen is narrower than `belowWidth`, that space is `narrowSpace` wide.
    void setNarrowLeadingSpace(int belowWidth, int narrowSpace);

    // Actions at the right of the title bar, left to right in the order added.
    QToolButton* addAction(const QIcon& icon, const QString& toolTip, const QString& objectName);
    void addActionWidget(QWidget* widget);

    // Tabs under the title ("tabBar"); replaces earlier tabs.
    QTabBar* setTabs(const QList<TabSpec>& tabs, int selected);
    QTabBar* tabBar() const;

    // The body; the previous one is deleted.
    void setBody(QWidget* body);
    QWidget* body() const;

    // A button floating at the bottom right of the body.
    QPushButton* setFloatingButton(const QIcon& icon, const QString& text, const QString& objectName);
    QPushButton* floatingButton() const;

    // A side panel at the end (right) edge, opened by a menu button ("drawerButton") at the end
    // of the title bar; a click beside it or closeEndDrawer() closes it.
    void setEndDrawer(QWidget* panel, int width = 304);
    void openEndDrawer();
    void closeEndDrawer();
    bool isEndDrawerOpen() const;
    QWidget* endDrawer() const;

    // The leading back arrow ("backButton"); shown while the navigator can go back from here.
    QToolButton* backButton() const;

    // Puts the keyboard focus on the body's first text field, or else its first control, unless
    // something of this screen holds it already. Done each time the screen shows; a screen whose
    // controls come later (after a load) calls it again then.
    void focusFirstControl();

    // From now on going back asks "Discard changes?" first while the body holds input of the
    // person's own.
    void askBeforeLeaving();
    // The body's input was saved; only later changes are asked about.
    void keepInputAsSaved();
    // True when askBeforeLeaving() is on and the body holds changed input.
    bool holdsUnsavedInput() const;

    // The loads of what the screen shows, by name (the name also heads a failure's debug line).
    // rerunLoads() runs every one again (a list screen's F5). When the backend answers again after
    // it could not be reached, the screen on top reruns the loads that failed; a screen further
    // down the history does so when it shows again.
    using Load = std::function<QCoro::Task<>()>;
    void addLoad(const QString& name, Load load, bool runNow = true);
    void runLoad(const QString& name);
    void rerunLoads();
    bool hasFailedLoads() const;

protected:
    // The back arrow's action: closes this screen. A screen with work under way may ask first, as
    // does one that askBeforeLeaving() with changed input.
    virtual void goBack();

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct LoadState {
        QString name;
        Load load;
        quint64 run = 0;  // the latest run; an older one finishing late changes nothing
        bool failed = false;
    };

    QCoro::Task<> awaitLoad(QString name, quint64 run, QCoro::Task<> task);
    LoadState* loadNamed(const QString& name);
    void watchReachability();
    void rerunFailedLoads();
    bool isTopScreen() const;
    void updateBackButton();
    void updateLeadingSpace();
    void placeOverlays();
    void applyTitleBarColors();

    QWidget* m_titleBar = nullptr;
    QHBoxLayout* m_titleRow = nullptr;
    QToolButton* m_backButton = nullptr;
    QWidget* m_leadingSpace = nullptr;
    QWidget* m_title = nullptr;
    QHBoxLayout* m_actions = nullptr;
    QToolButton* m_drawerButton = nullptr;
    QTabBar* m_tabBar = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_bodyHost = nullptr;
    QWidget* m_body = nullptr;
    QPushButton* m_floatingButton = nullptr;
    QWidget* m_scrim = nullptr;
    QWidget* m_drawer = nullptr;
    int m_drawerWidth = 304;
    int m_leadingWidth = 12;
    int m_narrowBelowWidth = 0;
    int m_narrowLeadingWidth = 0;
    QColor m_titleBackground;
    QColor m_titleForeground;
    std::vector<LoadState> m_loads;
    bool m_watchingReachability = false;
    DiscardGuard* m_discardGuard = nullptr;
};

}  // namespace teq
