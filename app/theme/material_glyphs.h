/*
 * Gives names to single Unicode code points, so that callers pass mi::add rather than a bare
 * number to functions taking a char32_t, such as MaterialIcons::glyph and MaterialIcons::pixmap.
 * The header includes nothing and holds constants only, so it brings neither Qt nor start-up work
 * into code that uses it. A constant is just a number: whether a glyph stands behind it depends on
 * the font loaded at run time, which MaterialIcons::hasGlyph can answer.
 */
#pragma once

// Plain code points, so that tables without widgets (the module table) can name icons.
// Glyphs of the Material icon font (embedded as a resource), by their icon names.
namespace mi {
// inline gives the constant one definition however many sources include the header, and constexpr
// lets compile-time tables hold it. The values here run from 0xe02c to 0xf1fc, inside Unicode's
// private use area (U+E000 to U+F8FF), where a font alone decides the shape, so they mean nothing
// when drawn in a text font.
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
inline constexpr char32_t check_circle = 0xe86c;
inline constexpr char32_t add_photo_alternate = 0xe43e;
inline constexpr char32_t broken_image = 0xe3ad;
inline constexpr char32_t library_books = 0xe02f;
inline constexpr char32_t zoom_in = 0xe8ff;
inline constexpr char32_t audiotrack = 0xe3a1;
inline constexpr char32_t content_cut = 0xe14e;
inline constexpr char32_t movie_filter = 0xe43a;
inline constexpr char32_t view_agenda = 0xe8e9;
inline constexpr char32_t movie = 0xe02c;
inline constexpr char32_t push_pin = 0xf10d;
inline constexpr char32_t edit = 0xe3c9;
inline constexpr char32_t content_copy = 0xe14d;
inline constexpr char32_t delete_outline = 0xe92e;
inline constexpr char32_t more_vert = 0xe5d4;
inline constexpr char32_t chevron_left = 0xe5cb;
inline constexpr char32_t chevron_right = 0xe5cc;
inline constexpr char32_t short_text = 0xe261;
inline constexpr char32_t sticky_note_2 = 0xf1fc;
inline constexpr char32_t folder = 0xe2c7;
// Has its own code point beside close (0xe5cd); the two are not aliases.
inline constexpr char32_t clear = 0xe14c;
inline constexpr char32_t create_new_folder = 0xe2cc;
inline constexpr char32_t pause = 0xe034;
inline constexpr char32_t play_arrow = 0xe037;
inline constexpr char32_t music_note = 0xe405;
inline constexpr char32_t video_library = 0xe04a;
inline constexpr char32_t drag_handle = 0xe25d;
inline constexpr char32_t play_circle = 0xe1c4;
inline constexpr char32_t visibility = 0xe8f4;
inline constexpr char32_t person = 0xe7fd;
inline constexpr char32_t shopping_bag = 0xf1cc;
inline constexpr char32_t auto_fix_high = 0xe663;
inline constexpr char32_t timelapse = 0xe422;
inline constexpr char32_t face_retouching_natural = 0xef4e;
inline constexpr char32_t translate = 0xe8e2;
}  // namespace mi
