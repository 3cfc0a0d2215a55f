// The Help screen: the package page help.html in a web view. Pushed afresh by the
// Settings screen's "Help" button.
#pragma once

#include "kit/ViewController.h"
#include "kit/WebView.h"

class HelpViewController : public kit::ViewController {
 public:
  void loadView() override;

  kit::WebView& helpHtml() { return *helpHtmlContent; }

 private:
  std::shared_ptr<kit::WebView> helpHtmlContent;
};
