// The About screen: the package page about.html in a web view. Pushed afresh by the
// Settings screen's "About" button.
#pragma once

#include "platform/kit/ViewController.h"
#include "platform/kit/WebView.h"

class AboutViewController : public kit::ViewController {
 public:
  void loadView() override;

  kit::WebView& aboutHtml() { return *aboutHtmlContent; }

 private:
  std::shared_ptr<kit::WebView> aboutHtmlContent;
};
