#include "kit/TextField.h"

#include "kit/Application.h"

namespace kit {

namespace {

// UTF-8 characters: every byte that does not continue a sequence starts one.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

}  // namespace

TextField::~TextField() {
  Application& app = Application::Shared();
  if (app.firstResponder() == this) app.setFirstResponder(nullptr);
}

void TextField::setText(std::string value) {
  text_ = std::move(value);
  NoteChange();
}

void TextField::setFont(std::optional<Font> value) {
  font_ = value;
  NoteChange();
}

void TextField::setSecureTextEntry(bool value) {
  secure_ = value;
  NoteChange();
}

void TextField::setClearButtonMode(ClearButtonMode value) {
  clearButton_ = value;
  NoteChange();
}

void TextField::setReturnKeyType(ReturnKeyType value) {
  returnKey_ = value;
  NoteChange();
}

void TextField::setKeyboardType(KeyboardType value) {
  keyboard_ = value;
  NoteChange();
}

bool TextField::becomeFirstResponder() {
  if (!isEnabled()) return false;
  Application& app = Application::Shared();
  if (app.firstResponder() == this) return true;
  if (TextField* other = app.firstResponder()) other->resignFirstResponder();
  app.setFirstResponder(this);
  if (delegate_) delegate_->textFieldDidBeginEditing(*this);
  return true;
}

void TextField::resignFirstResponder() {
  Application& app = Application::Shared();
  if (app.firstResponder() != this) return;
  app.setFirstResponder(nullptr);
  if (delegate_) delegate_->textFieldDidEndEditing(*this);
}

bool TextField::isFirstResponder() const { return Application::Shared().firstResponder() == this; }

void TextField::Describe(nlohmann::json& node) const {
  Control::Describe(node);
  node["secure"] = secure_;
  // A secure field's text stays in the process; the screen draws its length only.
  if (!secure_) node["text"] = text_;
  node["textLength"] = CharacterCount(text_);
  node["font"] = ToJson(font_);
  node["clearButton"] = clearButton_ == ClearButtonMode::Never ? "never" : "whileEditing";
  node["returnKey"] = returnKey_ == ReturnKeyType::Default ? "default" : "done";
  node["keyboard"] = keyboard_ == KeyboardType::Default ? "default" : "numbersAndPunctuation";
  node["editing"] = isFirstResponder();
}

}  // namespace kit
