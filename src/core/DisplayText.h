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

// Whether c acts on the text around it rather than showing.
bool isBidiControl(char32_t c);

} // namespace DisplayText
