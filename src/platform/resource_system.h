#pragma once
// (placeholder: filled in by its part of the layer)
