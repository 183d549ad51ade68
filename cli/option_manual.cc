/*
 * Turns the plain texts of the option table into roff for the manual page. manual_options walks
 * option_table and builds a .TP tag from each row's names and value. It passes the row's manual
 * text through manual_paragraph, which sets the `bold` and {italic} marks, option names and the
 * value word in their faces, breaks lines at sentence ends and escapes roff's special characters.
 * guarded_lines runs last, over the finished paragraph, so that no line starts with a character
 * roff reads as a request.
 */
#include "cli/option_manual.h"

#include <cstring>

#include "cli/option_table.h"

namespace {

// ASCII letters and digits only; they decide where a word starts and where an option name or the
// value word ends.
bool letter_or_digit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// text in roff's words: "-" is a hyphen there, a minus sign (and what the
// reader types) only as "\-".
std::string escaped(const std::string& text)
{
    // A backslash becomes \e, so that it prints instead of starting an escape; the double quote is
    // written as the named character \(dq.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (c == '"')
            out += "\\(dq";
        else
            out += c;
    }
    return out;
}

std::string bold(const std::string& text)
{
    // \fR goes back to roman after each piece, so faces never nest. The text inside is escaped, so
    // "--proxy" comes out as \fB\e-\e-proxy\fR.
    return "\\fB" + escaped(text) + "\\fR";
}

std::string italic(const std::string& text)
{
    return "\\fI" + escaped(text) + "\\fR";
}

// A line that begins with "." or "'" would be a request.
std::string guarded_lines(const std::string& text)
{
    std::string out;
    // True at the start, because the paragraph's first character begins a line too. \& is a
    // zero-width character, so a leading '.' or '\'' is no longer the first thing on its line.
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\''))
            out += "\\&";
        out += c;
        line_start = c == '\n';
    }
    return out;
}

} // namespace

bool manual_paragraph(const std::string& text, const char* value, std::string& roff,
                      std::string& reason)
{
    const std::string name = value ? value : "";
    std::string out;
    std::string::size_type i = 0;
    // At each position the cases are tried in this order: a mark, an option name, the value word,
    // a sentence end, and otherwise one escaped character.
    while (i < text.size()) {
        const char c = text[i];
        const bool word_start = i == 0 || !letter_or_digit(text[i - 1]);
        // A mark runs to the next closing character; marks don't nest. Its inside is only escaped:
        // "`--proxy ''`" becomes one bold run, and an option name inside a {} mark stays italic.
        if (c == '`' || c == '{') {
            const char close = c == '`' ? '`' : '}';
            const std::string::size_type end = text.find(close, i + 1);
            if (end == std::string::npos) {
                // The reason quotes up to 20 characters from the unclosed mark, so the writer can
                // find it in the table.
                reason = std::string("no closing ") + close + " after \"" + text.substr(i, 20) + "\"";
                return false;
            }
            const std::string inside = text.substr(i + 1, end - i - 1);
            out += c == '`' ? bold(inside) : italic(inside);
            i = end + 1;
        } else if (word_start && text.compare(i, 2, "--") == 0 && i + 2 < text.size() &&
                   letter_or_digit(text[i + 2])) {
            // The name runs through letters, digits and hyphens: "--password-file." gives bold
            // "--password-file" and leaves the period. A lone "--", or "--" inside a word, falls
            // through and is escaped.
            std::string::size_type end = i + 2;
            while (end < text.size() && (letter_or_digit(text[end]) || text[end] == '-'))
                ++end;
            out += bold(text.substr(i, end - i));
            i = end;
        } else if (!name.empty() && word_start && text.compare(i, name.size(), name) == 0 &&
                   (i + name.size() == text.size() || !letter_or_digit(text[i + name.size()]))) {
            // A whole word only: with value "FILE", "FILE," is set italic, but "FILEs" is not,
            // because 's' continues the word.
            out += italic(name);
            i += name.size();
        } else if (c == '.' && i + 2 < text.size() && text[i + 1] == ' ' && text[i + 2] >= 'A' &&
                   text[i + 2] <= 'Z') {
            // A sentence ends: roff then gives the space a sentence's end
            // takes.
            out += ".\n";
            // Skips the period and the blank; the line end stands in for the blank. "exit. Print"
            // becomes "exit.\nPrint", while "e.g. foo" stays as it is because no capital follows.
            i += 2;
        } else {
            // Each remaining character goes through escaped one at a time.
            out += escaped(std::string(1, c));
            ++i;
        }
    }
    // Guarding comes after everything else, so it also covers lines that the sentence breaks
    // started.
    roff = guarded_lines(out);
    return true;
}

bool manual_options(std::string& roff, std::string& reason)
{
    // Cleared first. On a failure, roff still holds the entries of the rows before the failing
    // one.
    roff.clear();
    for (const option_row& row : option_table()) {
        std::string tag;
        if (row.short_name)
            tag += bold(row.short_name) + ", ";
        tag += bold(row.name);
        if (row.value)
            tag += " " + italic(row.value);
        std::string paragraph;
        // The row's value name goes in too, so "N" in --renew's text and "FILE" in the file
        // options' texts are set italic wherever they stand as whole words.
        if (!manual_paragraph(row.manual, row.value, paragraph, reason)) {
            // The reason is prefixed with the option, e.g. "--world: no closing } after ...".
            reason = std::string(row.name) + ": " + reason;
            return false;
        }
        // .TP puts the tag on the line after it and indents the paragraph under it.
        roff += ".TP\n" + tag + "\n" + paragraph + "\n";
    }
    return true;
}
