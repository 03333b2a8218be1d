#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The application: one instance per machine, one window. The command line is not used.
class VireonApplication : public juce::JUCEApplication
{
public:
    VireonApplication();
    ~VireonApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // The one window: native title bar, not resizable, sized by its MainComponent, centred.
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow(juce::String title);
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};
