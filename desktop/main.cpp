// Entry point of the Norvane Teliq desktop client.
int main()
{
    return 0;
}
