#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/option_table.h"
#include "tests/support/password_files.h"

// Where the READMEs describe the program's options, and what is checked
// there. An option word is "--" and a lower-case letter, then letters,
// digits and "-", not glued to a word before it.
// - README.md, the options' paragraphs (from the line that begins "Options
//   may stand anywhere" to the next heading) name every option of the
//   table, and every option word in them is one of the table's.
// - README.md, a line that runs the program (village-watch,
//   village-watch.exe or village-watch-sandbox, in a folder or not,
//   followed by a blank) gives it only options of the table, from the
//   program's name to the command's end (the line's, a pipe, a redirection,
//   ";", "&" or a closing backquote). README names
//   other programs' options too (scripts/, the stand-in world, cmake, curl,
//   systemctl, gnuplot); they are not checked.
// - docs/README-windows.txt is about the program alone: every option word in
//   it is one of the table's, and it names every option.
namespace {

using words = std::set<std::string>;

bool word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
}

words option_words(const std::string& text)
{
    words found;
    for (std::string::size_type i = 0; i + 2 < text.size(); ++i) {
        if (text.compare(i, 2, "--") != 0 || (i > 0 && word_char(text[i - 1])) ||
            !(text[i + 2] >= 'a' && text[i + 2] <= 'z'))
            continue;
        std::string::size_type end = i + 2;
        while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') ||
                                     (text[end] >= '0' && text[end] <= '9') || text[end] == '-'))
            ++end;
        found.insert(text.substr(i, end - i));
        i = end;
    }
    return found;
}

// The option words given to the program on each line that runs it.
words program_line_words(const std::string& text)
{
    words found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        for (const char* name : {"village-watch-sandbox ", "village-watch.exe ", "village-watch "}) {
            std::string::size_type at = 0;
            while ((at = line.find(name, at)) != std::string::npos) {
                const char before = at > 0 ? line[at - 1] : ' ';
                at += std::string(name).size();
                if (word_char(before) || before == '.')
                    continue;
                // The command ends at a pipe, a redirection, a list's
                // operator or, in prose, its closing backquote.
                const std::string::size_type end = line.find_first_of("`|;&>", at);
                for (const std::string& word : option_words(line.substr(at, end - at)))
                    found.insert(word);
            }
        }
    }
    return found;
}

// From the line that begins with start to the next heading.
std::string section_from(const std::string& text, const std::string& start)
{
    const std::string::size_type at = text.find("\n" + start);
    if (at == std::string::npos)
        return "";
    const std::string::size_type end = text.find("\n#", at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

words table_options()
{
    words names;
    for (const option_row& row : option_table())
        if (row.set || row.take)
            names.insert(row.name);
    return names;
}

std::string joined(const words& w)
{
    std::string text;
    for (const std::string& word : w)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// The table's options that documented does not name, and the words it
// names that are none.
std::string mismatch(const words& documented, bool needs_every_one)
{
    const words table = table_options();
    words missing;
    words unknown;
    if (needs_every_one)
        for (const std::string& name : table)
            if (!documented.count(name))
                missing.insert(name);
    for (const std::string& word : documented)
        if (!table.count(word))
            unknown.insert(word);
    return "missing: " + joined(missing) + "; not options: " + joined(unknown);
}

const std::string in_step = "missing: ; not options: ";
const std::string options_start = "Options may stand anywhere";

} // namespace

TEST(option_docs, the_rules_catch_a_missing_or_unknown_option)
{
    // The table's options less one, as a paragraph would give them.
    std::string all_but_page;
    for (const std::string& name : table_options())
        if (name != "--page")
            all_but_page += "`" + name + " X`, ";
    const struct {
        const char* what;
        std::string text;
        std::string section;
        std::string commands;
    } cases[] = {
        {"every option, no other", "# a\n" + options_start + " " + all_but_page + "--page.\n# b\n",
         in_step, in_step},
        {"one missing", "# a\n" + options_start + " " + all_but_page + "\n# b --page\n",
         "missing: --page; not options: ", in_step},
        {"one unknown", "# a\n" + options_start + " " + all_but_page + "--page --pages\n",
         "missing: ; not options: --pages", in_step},
        {"a command with an unknown option",
         "    build/village-watch --world w --poll 3 x@y | tee --append v\n", "",
         "missing: ; not options: --poll"},
        {"in prose, up to its backquote", "run `village-watch.exe --metric m` --other\n", "",
         "missing: ; not options: --metric"},
        {"other programs' options and names", "    scripts/demo --tls\n"
         "    systemctl enable --now village-watch@alice\n"
         "    cp x /etc/logrotate.d/village-watch\n"
         "    build/sandbox/sandbox --platform 0 --listen ::1\n"
         "    build/village-watch-sandbox --from-report r x@y\n",
         "", in_step},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.section.empty()) {
            EXPECT_EQ(mismatch(option_words(section_from(c.text, options_start)), true), c.section);
        }
        EXPECT_EQ(mismatch(program_line_words(c.text), false), c.commands);
    }
}

TEST(option_docs, readme_names_every_option_and_no_other)
{
    const std::string readme = file_text(SOURCE_DIR "/README.md");
    const std::string section = section_from(readme, options_start);
    ASSERT_FALSE(section.empty()) << "README.md has no line that begins \"" << options_start << "\"";
    EXPECT_EQ(mismatch(option_words(section), true), in_step) << "README.md's options' paragraphs";
    EXPECT_EQ(mismatch(program_line_words(readme), false), in_step)
        << "README.md's lines that run the program";
}

TEST(option_docs, windows_readme_names_every_option_and_no_other)
{
    const std::string readme = file_text(SOURCE_DIR "/docs/README-windows.txt");
    ASSERT_FALSE(readme.empty());
    EXPECT_EQ(mismatch(option_words(readme), true), in_step);
}
