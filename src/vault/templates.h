// Page templates in "_meta/templates": one ".md" file per template, stored with the placeholders
// "{{date}}" and "{{title}}" unexpanded (the web UI expands them when it creates a page).
//
// Synchronous commands on the main thread; no locks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"

namespace noteloom::vault {

// The stems of the ".md" entries of "_meta/templates", sorted byte for byte; empty when the
// folder does not exist. Errors: the system's text when the folder cannot be listed.
Result<std::vector<std::string>> list_templates(const std::filesystem::path& vault);

// The text of "_meta/templates/<name>.md" unchanged. Refuses a name that is absolute or has a
// ".." component. Errors: the system's text (a missing template included).
Result<std::string> read_template(const std::filesystem::path& vault, const std::string& name);

// Creates "_meta/templates" and writes each default template ("meeting-notes.md", "decision.md",
// "daily-note.md", in that order) whose file does not exist. Never replaces a file.
Status<> ensure_default_templates(const std::filesystem::path& vault);

// The default templates' texts, for the tests of their exact bytes.
std::string meeting_notes_template_text();
std::string decision_template_text();
std::string daily_note_template_text();

}  // namespace noteloom::vault
