// The forecast program: life cycle sales forecasting with the Bass Model.
#include "console/run.h"
#include "forecast/forecast.h"

int main() { return console::runMain("forecast", forecast::runForecast); }
