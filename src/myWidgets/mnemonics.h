#pragma once
// Alt+letter for every labelled control: buttons, check boxes, tabs, group boxes and the labels of
// fields. Each window, and each screen of the navigator, is one scope: what shows together never
// shares a letter.

#include <QChar>
#include <QSet>
#include <QString>

class QWidget;

namespace teq {

// The text as drawn: the '&' of a mnemonic left out, "&&" shown as one '&'.
QString withoutMnemonic(const QString& text);

// A text from the data (a name), to be shown on a control exactly as it is written: its '&'s
// doubled, so that "AT&T" is no mnemonic on its T.
QString asWritten(const QString& text);

// The letter (lower case) a text's mnemonic is on; a null QChar when it has none.
QChar mnemonicLetter(const QString& text);

enum class MnemonicLetters { WordStarts, Any };

// `text`, which holds no mnemonic, with one on a letter (A to Z) not in `taken` (lower case): the
// first letter of a word if one is free, else, unless only `WordStarts` will do, any other letter.
// An '&' that marks no mnemonic is doubled, so that it still shows, also when no letter is free.
QString withMnemonic(const QString& text, const QSet<QChar>& taken, MnemonicLetters letters = MnemonicLetters::Any);

// Gives the shown labelled controls of `scope` without a mnemonic one of their own; letters that
// controls of the scope hold already stay theirs. Windows and screens inside it are scopes of their own.
void assignMnemonics(QWidget* scope);

// From now on every window and screen gives its controls mnemonics as they show, and again when
// their texts change. Once per application; later calls do nothing.
void installMnemonics();

}  // namespace teq
