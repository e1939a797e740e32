/* Stands in for a GL library that lacks functions the layer calls: only
 * glCreateShader (which answers 7) is here. */
unsigned glCreateShader(unsigned type) {
    (void)type;
    return 7;
}
