#pragma once

namespace penwright {

struct WritingService;
struct ErrorLine;

// Settings' "Writing service" section: the service, its address and its model, each
// saved to settings.json as it changes and taken by the next run. The model is
// chosen from the list the service gives, asked for when the section is first
// shown. Nothing can be changed while a run is `running`.
void draw_writing_service_section(WritingService& w, ErrorLine& error, bool running);

// The "Service:" row: one combo box of the services, each choice made through
// choose_service and saved; a failed save shows on the error line. Settings and
// the first-start key step both draw it.
void draw_service_row(WritingService& w, ErrorLine& error);

}  // namespace penwright
