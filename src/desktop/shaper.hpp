// Shaping with the window's faces: FriBidi for the paragraph's runs and
// levels, a face per run from fontconfig's order of preference, HarfBuzz
// for the glyphs of each run.
#pragma once

#include <fontconfig/fontconfig.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "desktop/shaped_text.hpp"
#include "desktop/stand_in_glyphs.hpp"

namespace tuckfold::ui {

struct ShapingFace {
  FaceFile file;
  FcCharSet* charset = nullptr;  // owned by fontconfig's patterns, which outlive the shaper
};

class FaceShaper final : public TextShaper {
 public:
  // `primary`: the face of each font slot and `emoji` the colour face, as
  // indices into `faces` (-1 for none); `fallbacks` in order of preference.
  FaceShaper(std::vector<ShapingFace> faces, std::array<int, kFontSlots> primary, int emoji,
             std::vector<int> fallbacks);
  ~FaceShaper() override;
  FaceShaper(const FaceShaper&) = delete;
  FaceShaper& operator=(const FaceShaper&) = delete;

  bool needs_shaping(std::string_view text) override;
  ShapedLine shape(std::string_view line, float pixels, FontSlot slot) override;
  // The file of a face the shaped glyphs name; null for none.
  const FaceFile* face_file(std::uint32_t face) const;

 private:
  struct Loaded;
  Loaded* loaded(int face);
  bool covers(int face, char32_t c) const;
  bool any_covers(char32_t c);
  int face_for(const char32_t* cluster, std::size_t count, int previous, FontSlot slot);

  std::vector<ShapingFace> faces_;
  std::array<int, kFontSlots> primary_;
  int emoji_;
  std::vector<int> fallbacks_;
  std::vector<std::unique_ptr<Loaded>> loaded_;
  std::vector<std::uint8_t> coverage_;  // per BMP character: 0 unknown, 1 some face has it, 2 none
};

}  // namespace tuckfold::ui
