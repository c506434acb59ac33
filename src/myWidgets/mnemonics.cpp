#include "myWidgets/mnemonics.h"

#include "myWidgets/navigator.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QErrorMessage>
#include <QEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QWizard>
#include <algorithm>
#include <vector>

namespace teq {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// One labelled control: a widget with a text of its own, or one tab of a tab bar.
struct Control {
    QWidget* widget = nullptr;
    int tab = -1;
    int rank = 0;  // lower ranks choose their letter first

    QString text() const
    {
        if (auto* bar = qobject_cast<QTabBar*>(widget)) return bar->tabText(tab);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
        return static_cast<QGroupBox*>(widget)->title();
    }

    void setText(const QString& text) const
    {
        if (auto* bar = qobject_cast<QTabBar*>(widget))
            bar->setTabText(tab, text);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(text);
        else
            static_cast<QGroupBox*>(widget)->setTitle(text);
    }

    bool shown() const
    {
        if (!widget->isVisible()) return false;
        auto* bar = qobject_cast<QTabBar*>(widget);
        return !bar || bar->isTabVisible(tab);
    }
};

// A button shows its text unless it is a tool button drawn as its icon alone. A tool button of an
// action takes its text from the action, which would overwrite the mnemonic.
bool drawsText(const QAbstractButton* button)
{
    if (button->text().isEmpty()) return false;
    const auto* tool = qobject_cast<const QToolButton*>(button);
    if (!tool) return true;
    if (tool->defaultAction()) return false;
    return tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull();
}

// Qt keeps mnemonics of a label only for plain text, and Alt+letter of a label only reaches a buddy.
bool takesMnemonic(const QLabel* label)
{
    if (!label->buddy() || label->text().isEmpty()) return false;
    return label->textFormat() == Qt::PlainText
           || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

// Qt's own dialogs and composite widgets come with the mnemonics Qt gives them.
bool isQtComposite(const QWidget* widget)
{
    return qobject_cast<const QCalendarWidget*>(widget) || qobject_cast<const QFileDialog*>(widget)
           || qobject_cast<const QMessageBox*>(widget) || qobject_cast<const QInputDialog*>(widget)
           || qobject_cast<const QColorDialog*>(widget) || qobject_cast<const QFontDialog*>(widget)
           || qobject_cast<const QProgressDialog*>(widget) || qobject_cast<const QErrorMessage*>(widget)
           || qobject_cast<const QWizard*>(widget) || widget->inherits("QAbstractPrintDialog")
           || widget->inherits("QPrintPreviewDialog") || widget->inherits("QPageSetupDialog");
}

// What shows together: a window, or one screen of the navigator (the screens beneath it are hidden).
bool isScope(const QWidget* widget)
{
    return widget->isWindow() || qobject_cast<const Navigator*>(widget->parentWidget());
}

QWidget* scopeOf(QWidget* widget)
{
    while (!isScope(widget)) widget = widget->parentWidget();
    return isQtComposite(widget->window()) ? nullptr : widget;
}

bool isLabelled(const QWidget* widget)
{
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLabel*>(widget)
           || qobject_cast<const QGroupBox*>(widget) || qobject_cast<const QTabBar*>(widget);
}

// Dialog and screen buttons and tabs choose before field labels and check boxes, and everything
// outside a scrolled list or form before what is inside it, which may hold many.
void addControls(QWidget* widget, bool scrolled, std::vector<Control>& controls)
{
    const int place = scrolled ? 2 : 0;
    if (auto* bar = qobject_cast<QTabBar*>(widget)) {
        for (int tab = 0; tab < bar->count(); ++tab)
            if (!bar->tabText(tab).isEmpty()) controls.push_back({widget, tab, place});
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (drawsText(button)) controls.push_back({widget, -1, place + (qobject_cast<QPushButton*>(widget) ? 0 : 1)});
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (takesMnemonic(label)) controls.push_back({widget, -1, place + 1});
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        if (!box->title().isEmpty()) controls.push_back({widget, -1, place + 1});
    }
}

void collectControls(QWidget* parent, bool scrolled, std::vector<Control>& controls)
{
    for (QObject* child : parent->children()) {
        if (!child->isWidgetType()) continue;
        auto* widget = static_cast<QWidget*>(child);
        if (isScope(widget) || isQtComposite(widget)) continue;
        addControls(widget, scrolled, controls);
        collectControls(widget, scrolled || qobject_cast<QAbstractScrollArea*>(widget), controls);
    }
}

// Watches the application's widgets: a scope gets its mnemonics when it shows, and again (on the
// next turn of the event loop) when a labelled control shows in it or a text changes its layout.
class MnemonicsWatcher : public QObject {
public:
    explicit MnemonicsWatcher(QObject* parent) : QObject(parent) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::LayoutRequest) || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::Show && isScope(widget)) {
            if (!isQtComposite(widget)) assignMnemonics(widget);
        } else if (widget->isVisible() && (type == QEvent::LayoutRequest || isLabelled(widget))) {
            later(scopeOf(widget));
        }
        return false;
    }

private:
    void later(QWidget* scope)
    {
        if (!scope || m_pending.contains(scope)) return;
        m_pending << scope;
        if (m_pending.size() == 1)
            QMetaObject::invokeMethod(this, &MnemonicsWatcher::assignPending, Qt::QueuedConnection);
    }

    void assignPending()
    {
        const QList<QPointer<QWidget>> pending = std::exchange(m_pending, {});
        for (const QPointer<QWidget>& scope : pending)
            if (scope && scope->isVisible()) assignMnemonics(scope);
    }

    QList<QPointer<QWidget>> m_pending;
};

}  // namespace

QString withoutMnemonic(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && ++i == text.size()) break;
        shown += text.at(i);
    }
    return shown;
}

QChar mnemonicLetter(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) continue;
        const QChar next = text.at(++i);
        if (next.isLetterOrNumber()) return next.toLower();
    }
    return {};
}

QString asWritten(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString withMnemonic(const QString& text, const QSet<QChar>& taken, MnemonicLetters letters)
{
    // The text with each lone '&' doubled, and where its letters sit in that text.
    QString escaped;
    QList<qsizetype> wordStarts;
    QList<qsizetype> otherLetters;
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) ++i;
            escaped += QStringLiteral("&&");
            wordStart = true;
            continue;
        }
        if (isAsciiLetter(c)) (wordStart ? wordStarts : otherLetters) << escaped.size();
        wordStart = !c.isLetterOrNumber() && c != QLatin1Char('\'');
        escaped += c;
    }
    if (letters == MnemonicLetters::WordStarts) otherLetters.clear();
    for (const QList<qsizetype>& places : {wordStarts, otherLetters}) {
        for (const qsizetype place : places) {
            if (taken.contains(escaped.at(place).toLower())) continue;
            escaped.insert(place, QLatin1Char('&'));
            return escaped;
        }
    }
    return escaped;
}

void assignMnemonics(QWidget* scope)
{
    std::vector<Control> controls;
    addControls(scope, false, controls);
    collectControls(scope, false, controls);

    QSet<QChar> taken;
    std::vector<Control> open;
    for (const Control& control : controls) {
        const QChar letter = mnemonicLetter(control.text());
        if (!letter.isNull())
            taken.insert(letter);
        else if (control.shown())
            open.push_back(control);
    }
    std::stable_sort(open.begin(), open.end(), [](const Control& a, const Control& b) { return a.rank < b.rank; });
    // Every control gets the first letter of a word where one is free before any takes another
    // letter, which might be the word letter of a control after it.
    for (const MnemonicLetters letters : {MnemonicLetters::WordStarts, MnemonicLetters::Any}) {
        for (const Control& control : open) {
            if (!mnemonicLetter(control.text()).isNull()) continue;
            const QString text = withMnemonic(control.text(), taken, letters);
            if (text == control.text()) continue;
            const QChar letter = mnemonicLetter(text);
            if (!letter.isNull()) taken.insert(letter);
            control.setText(text);
        }
    }
}

void installMnemonics()
{
    static QPointer<MnemonicsWatcher> watcher;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || watcher) return;
    watcher = new MnemonicsWatcher(application);
    application->installEventFilter(watcher);
}

}  // namespace teq
