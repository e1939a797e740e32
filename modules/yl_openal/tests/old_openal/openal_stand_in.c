/* Stands in for an OpenAL library that lacks functions the back end calls:
 * only alGetError (which answers AL_NO_ERROR) is here. */
int alGetError(void) {
    return 0;
}
