#pragma once
// A GInputStream over a BodySource. It is not pollable, so GIO runs each read
// on a worker thread and the main loop only sees the finished pieces.
#include <gio/gio.h>

#include <memory>

#include "framework/stream_route.h"

namespace ravelin::framework {

// The stream owns `source` and ends it when it is finalised.
GInputStream* newBodyStream(std::unique_ptr<BodySource> source);

}  // namespace ravelin::framework
