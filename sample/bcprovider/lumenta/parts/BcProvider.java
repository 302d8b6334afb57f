package lumenta.parts;

/** Stands for the content of bcprovider.jar: the application shows which jar each part came from. */
public final class BcProvider {
    private BcProvider() {
    }
}
