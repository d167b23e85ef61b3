// What the add-on compiler needs from its owner, the editor view (or a
// headless stand-in): alerts, the expression field and the three holders of
// the terrain function.
//
// Every member is called on the thread that runs the compiler (the window
// thread in the program).
#pragma once

#include <string>

#include "engine/terrain.h"

class AddonCompilerHost {
 public:
  virtual ~AddonCompilerHost() = default;

  // A modal error alert; returns once the user has closed it.
  virtual void ErrorAlert(const char* text) = 0;

  // Enables or disables the expression field with the window locked; does
  // nothing when the lock cannot be taken.
  virtual void SetExpressionEnabled(bool enabled) = 0;

  // Replaces the expression field's text (window locked).
  virtual void SetExpressionText(const char* text) = 0;

  // The three holders of the terrain function, called in this order.
  virtual void SetViewFunction(terrain_function function) = 0;      // the function view
  virtual void SetProducerFunction(terrain_function function) = 0;  // the renderer
  virtual void SetConsumerFunction(terrain_function function) = 0;  // the MIDI consumer
  // The renderer's terrain with its block form (null for an add-on without
  // one); called in place of SetProducerFunction. A host that has no use for
  // the block form keeps this default.
  virtual void SetProducerFunctions(terrain_function function, terrain_block_function) {
    SetProducerFunction(function);
  }

  // The application directory: functions/ lies below it.
  virtual std::string AppDirectory() const = 0;
};
