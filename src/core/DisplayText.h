#pragma once

#include <QString>

// Text from outside (machine names above all) as it may be shown: every
// character that would act instead of show is replaced by a visible mark,
// so a name keeps its order and its length on screen.
namespace DisplayText {

// Bidirectional controls (U+202A..U+202E, U+2066..U+2069, the marks
// U+200E, U+200F, U+061C) become "[U+202E]": a name cannot reverse its own
// end ("invoice\u202Egpj.exe" cannot pass for "invoiceexe.jpg"). Control
// characters become their control pictures (a tab "\u2409", a line break
// "\u240A"), others and the line separators "[U+0085]".
QString visible(const QString &text);

// Where a text from outside is shown, which bounds how much of it fits.
enum class Use {
    Name, // a machine's name or UUID, on one line: a menu, a table, a dialog
    Path, // a file's path or a reason the system gave, inside a sentence
    Output, // a tool's output, shown as details: lines and tabs kept
};

// The most characters a use shows; a longer text is elided in the middle.
int maxCharacters(Use use);

// text as it may be shown for use: visible() (Output keeps line breaks and
// tabs), then elided in the middle with "\u2026", so that its start and its
// end (an extension, a number) stay in sight. What is stored never changes.
QString shown(const QString &text, Use use);

// At most maxCharacters of text (code points; a pair is never split), the
// middle replaced by "\u2026".
QString elidedMiddle(const QString &text, int maxCharacters);

// Whether c acts on the text around it rather than showing.
bool isBidiControl(char32_t c);

} // namespace DisplayText
