#include <gtest/gtest.h>

#include <string>

#include "support/deep_json.h"
#include "vault/favorites.h"
#include "vault_fixture.h"

namespace noteloom::vault {
namespace {

using noteloom::testing::deep_json_text;

// A favourites file that cannot be read as a list of texts reads as no favourites; one nested past
// the bound is such a file.
TEST(FavoritesNesting, AFileNestedPastTheBoundReadsAsNoFavourites) {
  for (noteloom::testing::Nesting nesting : noteloom::testing::kAllNestings) {
    SCOPED_TRACE(noteloom::testing::nesting_name(nesting));
    testing::TempVault vault;
    vault.write("_meta/favorites.json", R"(["a.md",)" + deep_json_text(nesting, 100'000) + "]");
    auto favourites = get_favorites(vault.root());
    ASSERT_TRUE(favourites) << favourites.error();
    EXPECT_TRUE(favourites->empty());
  }
}

}  // namespace
}  // namespace noteloom::vault
