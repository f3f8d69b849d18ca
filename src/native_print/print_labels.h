// The names of a print preview: its window label and address, both made from the request id the
// web UI minted, and the title of its window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace noteloom::native_print {

inline constexpr std::string_view kWindowLabelPrefix = "noteloom-print-";
inline constexpr std::string_view kPreviewUrlPrefix = "noteloom-print://localhost/";

std::string window_label_of(std::string_view request_id);
std::string preview_url_of(std::string_view request_id);

// The request id named by `label`: the text after the prefix; none without the prefix.
std::optional<std::string> request_id_of_label(std::string_view label);

// The request id of `label` when it is exactly the prefix and a UUID; none otherwise.
std::optional<std::string> strict_request_id_of_label(std::string_view label);

// "Print — " and `filename` without every trailing ".pdf" (case-sensitive), each carriage return
// and line feed a space; "Document" stands in for a missing file name.
std::string preview_title(std::optional<std::string_view> filename);

}  // namespace noteloom::native_print
