// The About screen: the package page about.html in a web view. Pushed afresh by the
// Settings screen's "About" button.
#pragma once

#include "kit/ViewController.h"
#include "kit/WebView.h"

class AboutViewController : public kit::ViewController {
 public:
  void loadView() override;

  kit::WebView& aboutHtml() { return *aboutHtmlContent; }

 private:
  std::shared_ptr<kit::WebView> aboutHtmlContent;
};
