#include "vault/vault_records.h"

namespace noteloom::vault {
namespace {

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Json to_json(const Frontmatter& frontmatter) {
  Json out = Json::object();
  out["title"] = optional_text(frontmatter.title);
  out["area"] = optional_text(frontmatter.area);
  out["type"] = optional_text(frontmatter.type);
  out["created"] = optional_text(frontmatter.created);
  out["updated"] = optional_text(frontmatter.updated);
  out["confidence"] = optional_text(frontmatter.confidence);
  out["tags"] = frontmatter.tags ? Json(*frontmatter.tags) : Json(nullptr);
  return out;
}

Json to_json(const PageContent& page) {
  Json out = Json::object();
  out["path"] = page.path;
  out["content"] = page.content;
  out["frontmatter"] = page.frontmatter ? to_json(*page.frontmatter) : Json(nullptr);
  return out;
}

Json to_json(const VaultNode& node) {
  Json children = Json::array();
  for (const auto& child : node.children) children.push_back(to_json(child));
  Json out = Json::object();
  out["name"] = node.name;
  out["path"] = node.path;
  out["is_dir"] = node.is_dir;
  out["children"] = std::move(children);
  out["page_count"] = node.page_count ? Json(*node.page_count) : Json(nullptr);
  return out;
}

}  // namespace noteloom::vault
