/*
 * Derives a preview's label, address and title by plain text joining, and recovers the request id
 * from a label by cutting the prefix off again.
 */
#include "native_print/print_labels.h"

#include "sync/document_routes/document_routes.h"

namespace noteloom::native_print {

std::string window_label_of(std::string_view request_id) {
  return std::string(kWindowLabelPrefix) + std::string(request_id);
}

std::string preview_url_of(std::string_view request_id) {
  return std::string(kPreviewUrlPrefix) + std::string(request_id);
}

// A label that is just the prefix gives an empty id, not none.
std::optional<std::string> request_id_of_label(std::string_view label) {
  if (!label.starts_with(kWindowLabelPrefix)) return std::nullopt;
  return std::string(label.substr(kWindowLabelPrefix.size()));
}

std::optional<std::string> strict_request_id_of_label(std::string_view label) {
  auto id = request_id_of_label(label);
  if (!id || !sync::document_routes::valid_export_id(*id)) return std::nullopt;
  return id;
}

std::string preview_title(std::optional<std::string_view> filename) {
  // The default name loses its ending in the loop like others: "a.pdf.pdf" becomes "a", while
  // "a.PDF" stays.
  std::string_view name = filename.value_or("Document.pdf");
  while (name.ends_with(".pdf")) name.remove_suffix(4);
  std::string title = "Print — ";
  for (char c : name) title.push_back(c == '\r' || c == '\n' ? ' ' : c);
  return title;
}

}  // namespace noteloom::native_print
