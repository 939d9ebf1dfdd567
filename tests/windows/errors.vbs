' Errors as a script sees them: Err.Number is the component's code, Err.Description its
' message, Err.Source the ProgID; a failed call leaves the slots as they were.
Dim k
Set k = NewKeys()
On Error Resume Next

Dim x
x = k.BitCount(RSAkey)
CheckError "BitCount, empty slot", 30002, "Invalid key type."
x = k.FingerPrint(DSAkey)
CheckError "FingerPrint, empty slot", 30010, "Keys not loaded or generated."
x = k.PrivateKey(RSAkey)
CheckError "PrivateKey, empty slot", 30010, "Keys not loaded or generated."
x = k.ToXmlString(RSAkey, True)
CheckError "ToXmlString, empty slot", 30010, "Keys not loaded or generated."
x = k.BubbleBabble(RSAkey)
CheckError "BubbleBabble, empty slot", 30010, "Keys not loaded or generated."

' Key type 2 fails for every member that takes one.
k.Generate 2
CheckError "Generate key type 2", 30002, "Invalid key type."
x = k.PublicKeyOpenSSH(2)
CheckError "PublicKeyOpenSSH key type 2", 30002, "Invalid key type."
k.Save 2, workDir & "\never.pem"
CheckError "Save key type 2", 30002, "Invalid key type."

k.Load ""
CheckError "Load, empty file name", 30005, "Failed to open key file."
k.Load workDir & "\rsa_enc.pem", "wrong"
CheckError "Load, wrong password", 30006, "Failed to import key from file."
k.Load workDir & "\rsa_enc.pem"
CheckError "Load, password omitted", 30006, "Failed to import key from file."
k.Load workDir & "\rsa_enc.pem", 1234
CheckError "Load, a number is no password", 30006, "Failed to import key from file."
k.FromXmlString "<RSAKeyValue><Modulus>AQ==</Modulus></RSAKeyValue>"
CheckError "FromXmlString, incomplete", 30012, "Failed to import key from XML data."

' A failed Load keeps the slot's key.
k.Load workDir & "\rsa.pem"
CheckNoError "Load rsa.pem"
k.Load workDir & "\rsa_enc.pem", "wrong"
CheckError "Load, wrong password over a key", 30006, "Failed to import key from file."
CheckEqual "The key stays after a failed Load", k.PublicKeyOpenSSH(RSAkey), Expected("rsa.openssh")

k.Save RSAkey, workDir & "\short.pem", "abc"
CheckError "Save, password too short", 30000, "Password too short. It should be at least 4 bytes."
CheckTrue "A refused Save writes nothing", Not fso.FileExists(workDir & "\short.pem")
k.Save RSAkey, workDir & "\no such folder\x.pem"
CheckError "Save into a missing folder", 30001, "Failed to create file on disk."

Dim pub
Set pub = NewKeys()
pub.PublicKeyLoad workDir & "\rsa.pub"
CheckNoError "PublicKeyLoad rsa.pub"
x = pub.PrivateKey(RSAkey)
CheckError "PrivateKey, public key only", 30011, "Only public key is available."
x = pub.PublicKeyRSA1
CheckNoError "PublicKeyRSA1, public key only"
x = k.PublicKeyRSA1
CheckNoError "PublicKeyRSA1 after a failed call"
Set pub = NewKeys()
x = pub.PublicKeyRSA1
CheckError "PublicKeyRSA1, empty RSA slot", 30002, "Invalid key type."
pub.PublicKeyLoad workDir & "\rsa.pem.missing"
CheckTrue "PublicKeyLoad of a missing file fails", Err.Number <> 0
Err.Clear

'PuTTY files of version 3: a wrong passphrase fails as for every other file, and Argon2's memory
' at the readers' cap (1 GiB) either opens the key or, where the process cannot have that much
' (a 32-bit one), fails with the same clear error: never a crash or a wrong key.
Set pub = NewKeys()
pub.Load workDir & "\rsa_v3.ppk", "wrong"
CheckError "Load of a PuTTY file of version 3, wrong passphrase", 30006, "Failed to import key from file."
pub.Load workDir & "\rsa_argon2_cap.ppk", "secret"
If Err.Number = 0 Then
    CheckEqual "PuTTY version 3 key with Argon2 memory at the cap", pub.PublicKeyOpenSSH(RSAkey), Expected("rsa.openssh")
Else
    WScript.Echo "info: Argon2 memory at the cap: error " & Err.Number
    CheckError "Load with Argon2 memory at the cap", 30006, "Failed to import key from file."
    x = pub.BitCount(RSAkey)
    CheckError "The failed Load left the slot empty", 30002, "Invalid key type."
End If

On Error GoTo 0
Summary
