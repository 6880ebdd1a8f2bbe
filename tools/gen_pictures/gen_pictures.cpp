// Draws the built-in "Default" look's pictures into a folder (resources/pictures/ of the tree):
// one soft blue palette, rounded shapes, drawn at the size they are shown so that they stay sharp
// at 100 %. Strips of equal cells carry their cell size in the PNG text "cell" ("24x24"), which the
// picture sheet of the window renderer reads.
//
// Needs qt6-base-dev, fonts-dejavu-core and fonts-noto-color-emoji; see CMakeLists.txt of this folder for the
// commands.

#include "pictures.h"

#include <QGuiApplication>

#include <cstdio>

using namespace rilo::gen_pictures;

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_pictures OUTPUT-FOLDER\n");
        return 2;
    }
    gFolder = QString::fromLocal8Bit(argv[1]);
    ToastPictures();
    FramePictures();
    ProductPictures();
    SliderPictures();
    ContactList24();
    StatusList16();
    CheckStates16();
    BrowseCategories();
    LabelledButtons();
    MainWindowButtons();
    CallButtons();
    CallAnimations();
    Keypad();
    ChatButtons();
    Portraits();
    Emoticons();
    return gFailures == 0 ? 0 : 1;
}
