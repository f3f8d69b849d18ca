// The routes the documents and archives proxies may forward, and the id and query checks they share
// with the journal, the print previews and the archive download.
//
// The web UI names a method and a path below "/documents" or "/vault/archives"; the proxies send
// the pair only when the matching allow-list accepts it. Every check is a pure function of its
// text arguments: paths are compared byte for byte, never decoded, normalised or trimmed, and
// methods are the exact upper-case texts "GET", "PUT", "POST" and "DELETE".
//
//   valid_document_request("GET", "/0123abcd-89ab-4def-8123-456789abcdef/revisions?before=42")  // true
//   valid_archive_request("POST", "/limits")                                                    // false
//
// A check only answers true or false: the caller words the refusal. Any input, of any length and
// with any bytes, is answered; nothing here allocates beyond the call or keeps state, so any thread
// may call these at any time.
//
// This module sits below the cloud client and includes nothing of it, so that the document formats
// side, the journal and the client can all use it.
#pragma once

#include <optional>
#include <string_view>

namespace noteloom::sync::document_routes {

// True when `text` is UUID text: 36 bytes, "-" at the zero-based positions 8, 13, 18 and 23 and a
// hexadecimal digit of either case everywhere else (version and variant digits are not checked).
// The system's one check for document, request, export and archive ids.
bool valid_export_id(std::string_view text);

// True when `text` is a revision id: UUID text, or exactly 32 hexadecimal digits of either case.
bool valid_revision_id(std::string_view text);

// True when `query` (the text after "?"; nullopt when the path has no "?") is an accepted query of
// the documents trash listing: absent, or "&"-separated pairs with the keys "cursor" (1 to 6,000
// bytes of letters, digits, "+", "-", ".", "_" and "%XX" escapes) and "limit" (a decimal number
// from 1 to 100, a leading "+" allowed), each at most once.
bool valid_trash_query(std::optional<std::string_view> query);

// True when `method` and `path` (relative to "/documents", possibly with a query) name one of the
// routes of the documents proxy.
bool valid_document_request(std::string_view method, std::string_view path);

// True when `method` and `path` (relative to "/vault/archives") name one of the routes of the
// archives proxy. No query is ever accepted.
bool valid_archive_request(std::string_view method, std::string_view path);

}  // namespace noteloom::sync::document_routes
