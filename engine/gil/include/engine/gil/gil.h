#pragma once
// The image filter library: images, filters, worker pool, timer, OpenGL ES
// layer, pipelines and the run-mode choice.
#include "engine/gil/gil_image.h"
#include "engine/gil/gil_filter.h"
#include "engine/gil/gil_table.h"
#include "engine/gil/gil_workerpool.h"
#include "engine/gil/gil_timer.h"
#include "engine/gil/gil_opengl.h"
#include "engine/gil/gil_pipeline.h"
#include "engine/gil/gil_runmode.h"
