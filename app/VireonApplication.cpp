#include "app/VireonApplication.h"

#include "app/MainComponent.h"

VireonApplication::VireonApplication() = default;

VireonApplication::~VireonApplication()
{
    mainWindow.reset();
}

const juce::String VireonApplication::getApplicationName()
{
    return "Pelorin";
}

const juce::String VireonApplication::getApplicationVersion()
{
    return "1.4.1";
}

bool VireonApplication::moreThanOneInstanceAllowed()
{
    return false;
}

void VireonApplication::initialise(const juce::String&)
{
    mainWindow = std::make_unique<MainWindow>(getApplicationName() + " " + getApplicationVersion());
}

void VireonApplication::shutdown()
{
    mainWindow.reset();
}

void VireonApplication::anotherInstanceStarted(const juce::String&)
{
}

void VireonApplication::systemRequestedQuit()
{
    quit();
}

VireonApplication::MainWindow::MainWindow(juce::String title)
    : DocumentWindow(title,
                     juce::Desktop::getInstance().getDefaultLookAndFeel().findColour(
                         juce::ResizableWindow::backgroundColourId),
                     DocumentWindow::allButtons)
{
    setUsingNativeTitleBar(true);
    setContentOwned(new MainComponent(), true);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

void VireonApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
