// Read-only text (UILabel).
#pragma once

#include "kit/View.h"

namespace kit {

enum class TextAlignment { Left, Center, Right };
enum class LineBreakMode { WordWrap, TailTruncation };

class Label : public View {
 public:
  using View::View;

  const std::optional<std::string>& text() const { return text_; }
  void setText(std::optional<std::string> value);
  // Absent: the default label font (system 17).
  const std::optional<Font>& font() const { return font_; }
  void setFont(std::optional<Font> value);
  Color textColor() const { return textColor_; }
  void setTextColor(Color value);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment value);
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode value);
  // 0: no limit.
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int value);

 protected:
  std::string Kind() const override { return "label"; }
  void Describe(nlohmann::json& node) const override;

 private:
  std::optional<std::string> text_;
  std::optional<Font> font_;
  Color textColor_ = Color::Black();
  TextAlignment alignment_ = TextAlignment::Left;
  LineBreakMode lineBreak_ = LineBreakMode::TailTruncation;
  int lines_ = 1;
};

}  // namespace kit
