#include "vault/templates.h"

#include <algorithm>
#include <system_error>

#include "lib/unicode_lower.h"
#include "vault/unicode_text.h"
#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace fs = std::filesystem;
namespace {

Result<fs::path> templates_dir(const fs::path& vault) {
  auto resolved = resolve_vault_path(vault, "_meta/templates");
  if (!resolved) return fail(path_refusal_sentence(resolved.error(), "templates folder"));
  return std::move(resolved->full);
}

}  // namespace

std::string meeting_notes_template_text() {
  return "---\n"
         "title: \"Meeting: \"\n"
         "area: capture\n"
         "type: meeting\n"
         "created: {{date}}\n"
         "updated: {{date}}\n"
         "tags: [meeting]\n"
         "confidence: medium\n"
         "---\n"
         "\n"
         "# Meeting: {{title}}\n"
         "\n"
         "## Attendees\n"
         "\n"
         "\n"
         "## Agenda\n"
         "\n"
         "\n"
         "## Notes\n"
         "\n"
         "\n"
         "## Action Items\n"
         "\n"
         "- [ ]\n";
}

std::string decision_template_text() {
  return "---\n"
         "title: \"Decision: \"\n"
         "area: decisions\n"
         "type: decision\n"
         "created: {{date}}\n"
         "updated: {{date}}\n"
         "tags: [decision]\n"
         "confidence: medium\n"
         "---\n"
         "\n"
         "# Decision: {{title}}\n"
         "\n"
         "## Context\n"
         "\n"
         "\n"
         "## Options Considered\n"
         "\n"
         "1.\n"
         "2.\n"
         "3.\n"
         "\n"
         "## Decision\n"
         "\n"
         "\n"
         "## Reasoning\n"
         "\n"
         "\n"
         "## Expected Outcome\n";
}

std::string daily_note_template_text() {
  return "---\n"
         "title: \"{{date}}\"\n"
         "area: capture\n"
         "type: daily\n"
         "created: {{date}}\n"
         "updated: {{date}}\n"
         "tags: [daily]\n"
         "---\n"
         "\n"
         "# {{date}}\n"
         "\n"
         "## Today's Focus\n"
         "\n"
         "\n"
         "## Notes\n"
         "\n"
         "\n"
         "## Reflections\n";
}

Result<std::vector<std::string>> list_templates(const fs::path& vault) {
  auto dir = templates_dir(vault);
  if (!dir) return dir.failure();
  if (!status_readable(*dir)) return std::vector<std::string>{};
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return fail(io_error_text(ec));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "md") != 0) continue;
    std::string stem = name.substr(0, dot);
    if (!is_valid_utf8(stem)) continue;
    names.push_back(std::move(stem));
  }
  if (ec) return fail(io_error_text(ec));
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> read_template(const fs::path& vault, const std::string& name) {
  if (!is_safe_relative_path(name))
    return fail("The template name must name a file inside the templates folder.");
  auto path = resolve_vault_path(vault, "_meta/templates/" + name + ".md");
  if (!path) return fail(path_refusal_sentence(path.error(), "template"));
  auto text = read_text_file(path->full, FinalLink::kRefuse);
  if (!text) return fail(text.error().text);
  return std::move(*text);
}

Status<> ensure_default_templates(const fs::path& vault) {
  auto resolved = templates_dir(vault);
  if (!resolved) return resolved.failure();
  const fs::path& dir = *resolved;
  if (auto made = create_folders(dir); !made) return made;
  const std::pair<const char*, std::string> defaults[] = {
      {"meeting-notes.md", meeting_notes_template_text()},
      {"decision.md", decision_template_text()},
      {"daily-note.md", daily_note_template_text()},
  };
  for (const auto& [file, text] : defaults) {
    if (auto seeded = seed_file(dir / file, text); !seeded) return seeded;
  }
  return ok_status();
}

}  // namespace noteloom::vault
