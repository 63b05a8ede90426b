#pragma once
// KORSCORE.HTM: the score bulletin as a standalone web page (UTF-8, inline
// style, no scripts, nothing fetched), written with KORSCORE.ANS. Every
// text in it is escaped, code page 437 becomes Unicode, and no control
// byte reaches the page.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/platform/channels.h"

namespace kv {

// Takes the bulletin's lines piece by piece, as the ANSI text gets them:
// a colour sequence sets the colour of the text after it.
class ScorePageWriter {
public:
    explicit ScorePageWriter(std::string& out) : out_(out) {}
    // An SGR sequence such as ESC "[1;34;40m".
    void Colour(std::string_view sgr);
    // Code page 437 text.
    void Text(std::string_view cp437);
    void Pad(std::int64_t n);
    void EndLine();

private:
    void Close();
    std::string& out_;
    int colour_ = 7;
    int open_ = -1;
};

// Everything up to the bulletin's first line; the BBS's name, where there
// is one, is in the page's title.
void StartScorePage(std::string& out, std::string_view bbsName);
// Ends the table before it and begins another under its own heading.
void StartPageSection(std::string& out, std::string_view heading);
// After the bulletin's last line: the time the page was written.
void FinishScorePage(std::string& out, const TimeOfDay& written);

}  // namespace kv
