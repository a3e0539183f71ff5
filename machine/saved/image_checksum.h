// The checksum that ends a saved machine's image.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavik {

// CRC-32C (Castagnoli) of `bytes`, over everything before the checksum in an image.
uint32_t machine_image_checksum(std::string_view bytes);

}  // namespace tavik
