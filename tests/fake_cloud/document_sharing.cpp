/*
 * Answers the requests that list, add, change and remove the grants of one document. sharing_route
 * picks the handler and lets only the owner past the listing; the handlers then read or write the
 * document's roles, which map account ids to roles and may include the owner. The accounts serve
 * to find a recipient and to describe a grant. grant() writes the same roles directly and throws
 * where a route would answer with an error.
 */
#include "fake_cloud/document_sharing.h"

#include <algorithm>
#include <stdexcept>

namespace noteloom::testing::documents {
namespace {

// The role "owner" is not accepted, so no grant can create a second owner.
bool grantable(const Json& role) {
  return role.is_string() && (role == "reader" || role == "commenter" || role == "editor");
}

// The result points into accounts, so it is valid only while that vector is unchanged.
const AccountCard* card_of(const std::vector<AccountCard>& accounts, const std::string& id) {
  const auto found =
      std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id == id; });
  return found == accounts.end() ? nullptr : &*found;
}

const AccountCard* recipient_of(const std::vector<AccountCard>& accounts, const std::string& recipient) {
  const std::string wanted = lower(recipient);
  const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const AccountCard& a) {
    return lower(a.email) == wanted || (a.username && lower(*a.username) == wanted);
  });
  return found == accounts.end() ? nullptr : &*found;
}

Json grant_json(const std::vector<AccountCard>& accounts, const std::string& actor_id,
                const std::string& role) {
  const AccountCard* card = card_of(accounts, actor_id);
  Json out{
      {"actor_id", actor_id}, {"label", nullptr}, {"email", nullptr}, {"username", nullptr}, {"role", role}};
  // A grant for an unknown account is still listed, with its id and role and the other fields
  // null.
  if (!card) return out;
  if (!card->name.empty()) out["label"] = card->name;
  out["email"] = card->email;
  if (card->username) out["username"] = *card->username;
  return out;
}

FakeResponse list(const Document& document, const std::vector<AccountCard>& accounts) {
  Json grants = Json::array();
  for (const auto& [actor, role] : document.roles) {
    if (actor != document.owner_id) grants.push_back(grant_json(accounts, actor, role));
  }
  return FakeResponse::json({{"grants", std::move(grants)}});
}

// The caller must have checked that the body is an object.
FakeResponse add(Document& document, const Json& body, const std::vector<AccountCard>& accounts) {
  if (!is_text(body, "recipient") || !body.contains("role") || !grantable(body["role"])) {
    return invalid_body("A grant needs a recipient and the role reader, commenter or editor.");
  }
  const AccountCard* recipient = recipient_of(accounts, body["recipient"].get<std::string>());
  if (!recipient) {
    return error(404, "No NoteLoom account has this email address or username.", "RECIPIENT_NOT_FOUND");
  }
  // Without this check the assignment below would replace the owner's role with a lesser one.
  if (recipient->id == document.owner_id) {
    return error(400, "The owner already has full access to this document.", "INVALID_RECIPIENT");
  }
  // Sharing again with the same account replaces its role: reader, then editor, leaves one grant.
  document.roles[recipient->id] = body["role"].get<std::string>();
  return FakeResponse::json({{"grant", grant_json(accounts, recipient->id, document.roles[recipient->id])}});
}

FakeResponse change(Document& document, const std::string& actor, const std::string& method, const Json& body,
                    const std::vector<AccountCard>& accounts) {
  auto held = document.roles.find(actor);
  // The owner's entry is treated as no grant, so it can be neither changed nor removed here.
  if (held == document.roles.end() || actor == document.owner_id) {
    return error(404, "This account has no grant on the document.", "NOT_FOUND");
  }
  if (method == "DELETE") {
    document.roles.erase(held);
    return FakeResponse::json(Json::object());
  }
  // sharing_route does not check the body for changes, so the object check is done here, after
  // DELETE, which needs no body.
  if (!body.is_object() || !body.contains("role") || !grantable(body["role"])) {
    return invalid_body("A grant's role must be reader, commenter or editor.");
  }
  held->second = body["role"].get<std::string>();
  return FakeResponse::json({{"grant", grant_json(accounts, actor, held->second)}});
}

}  // namespace

FakeResponse sharing_route(Document& document, const std::string& role, const std::string& method,
                           const std::vector<std::string>& rest, const Json& body,
                           const std::vector<AccountCard>& accounts) {
  // Listing comes before the owner check, so other roles can read the grants too.
  if (rest.empty() && method == "GET") return list(document, accounts);
  const bool adds = rest.empty() && method == "POST";
  const bool changes = rest.size() == 1 && (method == "PUT" || method == "DELETE");
  if (!adds && !changes) return error(404, "No documents route has this method and path.", "NOT_FOUND");
  if (role != "owner") return error(403, "Only the owner can change who has access.", "FORBIDDEN");
  if (adds)
    return body.is_object() ? add(document, body, accounts) : invalid_body("The body must be a JSON object.");
  return change(document, rest[0], method, body, accounts);
}

// The account id is not looked up, and an existing role is replaced.
void grant(Document& document, const std::string& actor_id, const std::string& role) {
  if (!grantable(Json(role)))
    throw std::invalid_argument("A grant's role must be reader, commenter or editor.");
  if (actor_id == document.owner_id) throw std::invalid_argument("The owner already has full access.");
  document.roles[actor_id] = role;
}

}  // namespace noteloom::testing::documents
