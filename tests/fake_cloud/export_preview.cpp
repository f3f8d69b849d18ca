#include "fake_cloud/export_preview.h"

#include "fake_cloud/document_records.h"

namespace noteloom::testing::documents {
namespace {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The first "# " heading, else the file name without ".md", else "Document".
std::string title_of(const PreviewSource& source) {
  std::string_view rest = source.content;
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("# ")) {
      std::string heading = trim(line.substr(2));
      if (!heading.empty()) return heading;
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  std::string name = source.path.substr(source.path.find_last_of('/') + 1);
  if (name.ends_with(".md")) name.resize(name.size() - 3);
  return name.empty() ? "Document" : name;
}

// One <p> per run of non-blank lines, its lines joined by a space.
std::string paragraphs(std::string_view content) {
  std::string out;
  std::string paragraph;
  auto flush = [&] {
    if (!paragraph.empty()) out += "<p>" + escape_html(paragraph) + "</p>\n";
    paragraph.clear();
  };
  while (true) {
    const auto end = std::min(content.find('\n'), content.size());
    const std::string line = trim(content.substr(0, end));
    if (line.empty()) {
      flush();
    } else {
      paragraph += (paragraph.empty() ? "" : " ") + line;
    }
    if (end == content.size()) break;
    content.remove_prefix(end + 1);
  }
  flush();
  return out;
}

std::string render(const PreviewSource& source, const std::string& title) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escape_html(title) +
         "</title></head><body>\n" + paragraphs(source.content) + "</body></html>\n";
}

// `html` grown to `size` bytes by filler paragraphs (and blanks) before its "</body>", or at its
// end when it has none; an HTML already that long is left as it is.
std::string padded(std::string html, std::size_t size) {
  if (html.size() >= size) return html;
  constexpr std::string_view kFiller = "<p>Filler paragraph of a long print preview.</p>\n";
  const auto body_end = html.rfind("</body>");
  const std::size_t at = body_end == std::string::npos ? html.size() : body_end;
  std::string filler;
  const std::size_t missing = size - html.size();
  filler.reserve(missing);
  while (filler.size() + kFiller.size() <= missing) filler += kFiller;
  filler.append(missing - filler.size(), ' ');
  html.insert(at, filler);
  return html;
}

}  // namespace

FakeResponse export_preview(const Json& body, const std::optional<PreviewSource>& source,
                            const FakeExportPreview* script) {
  if (!body.is_object() || !is_text(body, "requestId") || !is_text(body, "path") ||
      !is_text(body, "sourceHash")) {
    return invalid_body("A print preview needs the texts requestId, path and sourceHash.");
  }
  if (!source) return error(404, "No document has this path.", "NOT_FOUND");
  if (lower(body["sourceHash"].get<std::string>()) != FakeCloud::sha256_hex(source->content)) {
    return error(409, "The document changed after this source was saved.", "CONFLICT");
  }
  const std::string title = title_of(*source);
  Json answer{{"html", render(*source, title)}, {"filename", title + ".pdf"}};
  if (script) {
    if (script->html) answer["html"] = *script->html;
    if (script->html_size) answer["html"] = padded(answer["html"].get<std::string>(), script->html_size);
    if (script->omit_html) answer.erase("html");
    if (script->filename) answer["filename"] = *script->filename;
    if (script->omit_filename) answer.erase("filename");
  }
  FakeResponse response = FakeResponse::json(answer);
  if (script) response.delay = script->delay;
  return response;
}

}  // namespace noteloom::testing::documents
