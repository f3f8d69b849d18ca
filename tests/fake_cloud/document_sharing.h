// A document's private sharing grants. A grant is an account's role on the document ("reader",
// "commenter" or "editor"), which makes the document visible to that account with that role.
#pragma once

#include <string>
#include <vector>

#include "fake_cloud/document_records.h"

namespace noteloom::testing::documents {

// The routes below /<id>/grants, `rest` being the path's segments after "grants":
//   GET                  {grants: [{actor_id, label, email, username, role}]}, for every role
//   POST   {recipient, role}   the account whose e-mail address or username (any letter case) is
//                              `recipient` gets `role` (an existing grant changes its role); 404
//                              for an unknown recipient, 400 for the owner -> {grant}
//   PUT    /<actor> {role}     -> {grant}; 404 for an account without a grant
//   DELETE /<actor>            -> {}
// Changes are the owner's alone (403). `accounts` are the cloud's accounts, read before the lock.
FakeResponse sharing_route(Document& document, const std::string& role, const std::string& method,
                           const std::vector<std::string>& rest, const Json& body,
                           const std::vector<AccountCard>& accounts);

// Gives the account `actor_id` the role on the document, for seeding.
void grant(Document& document, const std::string& actor_id, const std::string& role);

}  // namespace noteloom::testing::documents
