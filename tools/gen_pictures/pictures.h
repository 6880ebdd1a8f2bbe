#pragma once

// The pictures of each area; every function draws and saves its own.

#include "paint_kit.h"

#include <vector>

namespace rilo::gen_pictures {

// Small title-bar buttons of 17x15, four pictures each: leave, disabled, down, enter.
enum class Caption { Close, Maximise, Minimise, Restore, Narrow, Widen };

inline const QSize kCaptionCell(17, 15);
// The glyphs' pictures one after the other; the close glyph lights red, the others blue.
QImage CaptionButtons(const std::vector<Caption>& glyphs);

// Flat: no face while the mouse is outside or the button is disabled (a label on a title bar).
enum class Shape { Button, Tab, Flat };

void ButtonFaces(const QString& area, const QString& name, QSize cell, Shape shape = Shape::Button);

// Each icon's four pictures: the icon alone, greyed, on a pressed face, on a lit face.
void IconButtons(const QString& area, const QString& name, QSize cell, const std::vector<Icon>& icons);

void ToastPictures();
void FramePictures();
void ProductPictures();
void SliderPictures();
void ContactList24();
void StatusList16();
void CheckStates16();
void BrowseCategories();
void Emoticons();
void LabelledButtons();
void MainWindowButtons();
void ChatButtons();
void Keypad();
void CallButtons();
// The phone panel's animations.
void CallAnimations();
void Portraits();

} // namespace rilo::gen_pictures
