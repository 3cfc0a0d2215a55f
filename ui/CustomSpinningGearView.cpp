/*
 * Builds the box and its two children once, then switches visibility and animation together. The
 * other methods dereference the children that initialize creates, so it must run first. The
 * caption is independent of show and stop, so it can be set before the box appears.
 */
#include "ui/CustomSpinningGearView.h"

void CustomSpinningGearView::initialize() {
  setFrame({65, 120, 190, 165});
  setBackgroundColor(kit::Color::Black());
  setAlpha(0.8);

  // At x 70 and 50 wide, the gear's middle is at 95, half of the box's 190.
  spinningGear =
      std::make_shared<kit::ActivityIndicatorView>(kit::Rect{70, 40, 50, 50}, kit::ActivityIndicatorStyle::White);
  spinningGear->setBackgroundColor(kit::Color::Clear());
  spinningGear->setAlpha(1);
  spinningGear->setOpaque(false);

  customLabel = std::make_shared<kit::Label>(kit::Rect{0, 80, 190, 90});
  customLabel->setBackgroundColor(kit::Color::Clear());
  customLabel->setFont(kit::Font::BoldSystem(22));
  customLabel->setTextColor(kit::Color::White());
  customLabel->setLineBreakMode(kit::LineBreakMode::WordWrap);
  customLabel->setNumberOfLines(0);
  customLabel->setAlpha(1);
  customLabel->setOpaque(false);
  customLabel->setTextAlignment(kit::TextAlignment::Center);

  setHidden(true);
  addSubview(customLabel);
  addSubview(spinningGear);
}

void CustomSpinningGearView::setText(const std::string& text) { customLabel->setText(text); }

void CustomSpinningGearView::show() {
  setHidden(false);
  spinningGear->startAnimating();
}

void CustomSpinningGearView::stop() {
  setHidden(true);
  spinningGear->stopAnimating();
}
