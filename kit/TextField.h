// A one-line editable text (UITextField). Editing is driven by the screen: begin, then
// end with the typed text, or the return key with the typed text. A secure field's
// text never leaves the process: snapshots carry only its length.
#pragma once

#include "kit/Control.h"

namespace kit {

class TextField;

// Told of a field's editing; every call arrives on the main loop.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual void textFieldDidBeginEditing(TextField& field) = 0;
  virtual void textFieldDidEndEditing(TextField& field) = 0;
  // The return key was touched; the answer tells whether the field should do its
  // default action (none in this kit).
  virtual bool textFieldShouldReturn(TextField& field) = 0;
};

enum class ClearButtonMode { Never, WhileEditing };
enum class ReturnKeyType { Default, Done };
enum class KeyboardType { Default, NumbersAndPunctuation };

class TextField : public Control {
 public:
  using Control::Control;
  ~TextField() override;

  // "" when empty (a field always has a text).
  const std::string& text() const { return text_; }
  void setText(std::string value);
  const std::optional<Font>& font() const { return font_; }
  void setFont(std::optional<Font> value);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool value);
  ClearButtonMode clearButtonMode() const { return clearButton_; }
  void setClearButtonMode(ClearButtonMode value);
  ReturnKeyType returnKeyType() const { return returnKey_; }
  void setReturnKeyType(ReturnKeyType value);
  KeyboardType keyboardType() const { return keyboard_; }
  void setKeyboardType(KeyboardType value);
  // Not owned; may be null.
  TextFieldDelegate* delegate() const { return delegate_; }
  void setDelegate(TextFieldDelegate* value) { delegate_ = value; }

  // Starts editing (the keyboard comes up): ends any other field's editing first, then
  // tells the delegate. False when the field is disabled.
  bool becomeFirstResponder();
  // Ends editing (the keyboard goes): tells the delegate. Does nothing when not editing.
  void resignFirstResponder();
  bool isFirstResponder() const;

 protected:
  std::string Kind() const override { return "textField"; }
  void Describe(nlohmann::json& node) const override;

 private:
  std::string text_;
  std::optional<Font> font_;
  bool secure_ = false;
  ClearButtonMode clearButton_ = ClearButtonMode::Never;
  ReturnKeyType returnKey_ = ReturnKeyType::Default;
  KeyboardType keyboard_ = KeyboardType::Default;
  TextFieldDelegate* delegate_ = nullptr;
};

}  // namespace kit
