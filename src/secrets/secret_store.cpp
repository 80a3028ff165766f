/*
 * Applies the shared credential rules on top of a backend's three entry primitives: get() and
 * set() ask entry() for a handle, stop at the first error text and treat an empty value as absent.
 */
#include "secrets/secret_store.hpp"

namespace tovanix::secrets {

SecretResult<std::optional<std::string>> SecretStore::get(std::string_view account) {
  auto item = entry(account);
  if (!item) return std::unexpected(std::move(item.error()));
  auto value = (*item)->read();
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value && (*value)->empty()) return std::optional<std::string>{};
  return value;
}

SecretResult<void> SecretStore::set(std::string_view account,
                                    const std::optional<std::string>& value) {
  auto item = entry(account);
  if (!item) return std::unexpected(std::move(item.error()));
  if (!value || value->empty()) return (*item)->remove();
  if (auto written = (*item)->write(*value); !written) return written;
  // Some stores accept a write and keep something else; the caller must not believe it.
  auto stored = (*item)->read();
  if (!stored) return std::unexpected(std::move(stored.error()));
  // A vanished item fails like a changed one: "abc" read back as nothing or as "ab" gives
  // kDifferentValue.
  if (!*stored || **stored != *value) return std::unexpected(std::string(kDifferentValue));
  return {};
}

}  // namespace tovanix::secrets
