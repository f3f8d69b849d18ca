// POST /documents/exports/preview {requestId, path, sourceHash}: the HTML snapshot of the caller's
// document (or vault page) at `path` that printing loads, and the file name it proposes.
#pragma once

#include <optional>
#include <string>

#include "fake_cloud/document_service.h"

namespace noteloom::testing::documents {

// The text a preview renders.
struct PreviewSource {
  std::string path;
  std::string content;
};

// The answer to a preview request: 400 for a body without the three texts, 404 without a source,
// 409 CONFLICT when `sourceHash` (any letter case) is not the SHA-256 of the source's content, else
// {html, filename} shaped by `script` when one is given.
FakeResponse export_preview(const Json& body, const std::optional<PreviewSource>& source,
                            const FakeExportPreview* script);

}  // namespace noteloom::testing::documents
