#pragma once
// The outlined text field of the theme: floating label, hint, optional prefix and icon, and an
// error line under it (red border while an error shows). One line or several.

#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace teq {

class TextField : public QWidget {
    Q_OBJECT
public:
    enum class Lines { One, Many };

    explicit TextField(const QString& label, QWidget* parent = nullptr, Lines lines = Lines::One);

    QString text() const;
    void setText(const QString& text);
    void setHint(const QString& hint);
    void setPrefix(const QString& prefix);  // shown before the text, e.g. "$"
    void setLeadingIcon(const QIcon& icon);
    void setPassword(bool hidden);
    void setErrorText(const QString& error);  // empty hides the error line
    QString errorText() const;

    QLineEdit* lineEdit() const;  // one-line fields ("field")
    QPlainTextEdit* plainTextEdit() const;  // many-line fields ("field")
    QLabel* label() const;  // "fieldLabel"
    QLabel* errorLabel() const;  // "fieldError"

signals:
    void textChanged(const QString& text);
    void submitted();  // Enter in a one-line field

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateFrame();

    QWidget* m_frame = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_prefix = nullptr;
    QLabel* m_icon = nullptr;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    QLabel* m_error = nullptr;
};

}  // namespace teq
