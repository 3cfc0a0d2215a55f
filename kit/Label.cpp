#include "kit/Label.h"

#include "kit/Application.h"

namespace kit {

void Label::setText(std::optional<std::string> value) {
  text_ = std::move(value);
  NoteChange();
}

void Label::setFont(std::optional<Font> value) {
  font_ = value;
  NoteChange();
}

void Label::setTextColor(Color value) {
  textColor_ = value;
  NoteChange();
}

void Label::setTextAlignment(TextAlignment value) {
  alignment_ = value;
  NoteChange();
}

void Label::setLineBreakMode(LineBreakMode value) {
  lineBreak_ = value;
  NoteChange();
}

void Label::setNumberOfLines(int value) {
  lines_ = value;
  NoteChange();
}

void Label::Describe(nlohmann::json& node) const {
  node["text"] = text_ ? nlohmann::json(*text_) : nlohmann::json(nullptr);
  node["font"] = ToJson(font_);
  node["color"] = ToJson(textColor_);
  node["align"] = alignment_ == TextAlignment::Left ? "left" : alignment_ == TextAlignment::Center ? "center" : "right";
  node["lines"] = lines_;
  node["wrap"] = lineBreak_ == LineBreakMode::WordWrap ? "word" : "tail";
}

}  // namespace kit
