#pragma once

#include "app/error_line.hpp"
#include "app/service/writing_service.hpp"

namespace penwright {

// "Text: Plain text / As written" and "Line breaks: Enter / Shift+Enter" as two
// combo boxes on one row, and the "Show the text before typing" checkbox beside
// them where it fits, else under them; their help in tooltips, saved to the
// settings file as soon as one changes (a failed save shows in red). They cannot
// change while a run is unfinished (`fixed`: in progress, or its text in review),
// which took them when Start was pressed: the compact row under Start is not
// drawn then, so STOP and the run's widgets keep their places; the full one
// (Settings) is greyed out.
void typing_choices(WritingService& service, ErrorLine& error, bool fixed, bool compact);

// The help of each choice.
extern const char* const TEXT_FORMAT_HELP;
extern const char* const LINE_BREAKS_HELP;
extern const char* const TYPING_METHOD_HELP;
extern const char* const REVIEW_FIRST_HELP;

}  // namespace penwright
