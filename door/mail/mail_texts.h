#pragma once
// The mailbox's questions and lines as its screens send them, for the
// screens and for whatever must know them (the scripted callers of the
// stress tests).
#include <string_view>

namespace kv::mailbox {

inline constexpr std::string_view kReadQuestion = "Read Your Mail? ";
inline constexpr std::string_view kSendQuestion = "Would you like to send mail? ";
inline constexpr std::string_view kDeleting = "Deleting Recieved Mail............";
inline constexpr std::string_view kDeleted = "DONE!";  // after kDeleting
// A message shown: the label of its subject.
inline constexpr std::string_view kSubjectLabel = "     Subject  : ";
// A message composed: the questions for the gang and the subject.
inline constexpr std::string_view kToQuestion = "To        : ";
inline constexpr std::string_view kSubjectQuestion = "Subject   : ";
// Before each line of text, shown or composed.
inline constexpr std::string_view kLineMark = ">> ";

}  // namespace kv::mailbox
