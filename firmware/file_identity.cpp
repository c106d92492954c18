/*
 * Compares optional file identities; two missing ones do not match.
 */
#include "firmware/file_identity.h"

namespace orvelt {

bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  return a.has_value() && b.has_value() && *a == *b;
}

}  // namespace orvelt
