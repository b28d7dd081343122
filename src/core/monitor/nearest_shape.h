#pragma once

namespace stavora {

// The nearest method's picture from its shrunk grey, kShapeHeight rows of kShapeWidth floats,
// in place: log (light multiplies, so a dimmer room or a colour cast becomes an offset), less
// its wide blur (shadows and hot spots are smooth), then a slight blur against noise and a
// pixel's shift; zero mean and unit length. All zero for a picture without any detail.
// In one pass over small buffers of its own: the steps are OpenCV's log, pyrDown, an 11x11
// Gaussian of sigma 2.5, a linear resize back, a 5x5 Gaussian of sigma 1 (borders reflected
// without their edge), the mean and the norm, to float rounding (the tests hold the two to
// that). Grey below black counts as black. `vector` false takes the plain build even where
// AVX2 is (the same bits; for tests, which otherwise only see their machine's).
void flatten_shape(float* shape, bool vector = true);

}  // namespace stavora
