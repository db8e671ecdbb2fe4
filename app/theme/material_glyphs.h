#pragma once

// Plain code points, so that tables without widgets (the module table) can name icons.
// Glyphs of the Material icon font (embedded as a resource), by their icon names.
namespace mi {
inline constexpr char32_t apps = 0xe5c3;
inline constexpr char32_t movie_creation = 0xe404;
inline constexpr char32_t checkroom = 0xf19e;
inline constexpr char32_t image_search = 0xe43f;
inline constexpr char32_t image = 0xe3f4;
inline constexpr char32_t brush = 0xe3ae;
inline constexpr char32_t videocam = 0xe04b;
inline constexpr char32_t auto_awesome = 0xe65f;
inline constexpr char32_t record_voice_over = 0xe91f;
inline constexpr char32_t merge = 0xeb98;
inline constexpr char32_t history = 0xe889;
inline constexpr char32_t collections_bookmark = 0xe431;
inline constexpr char32_t account_balance_wallet = 0xe850;
inline constexpr char32_t settings = 0xe8b8;
inline constexpr char32_t info = 0xe88e;
inline constexpr char32_t logout = 0xe9ba;
inline constexpr char32_t arrow_back = 0xe5c4;
inline constexpr char32_t arrow_forward = 0xe5c8;
inline constexpr char32_t close = 0xe5cd;
inline constexpr char32_t open_in_new = 0xe89e;
inline constexpr char32_t system_update = 0xe62a;
inline constexpr char32_t language = 0xe894;
inline constexpr char32_t stop_circle = 0xef71;
inline constexpr char32_t add = 0xe145;
inline constexpr char32_t search = 0xe8b6;
}  // namespace mi
