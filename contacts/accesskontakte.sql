SELECT
  Firma,
  trim(coalesce(lastname, '') || ', ' || coalesce(firstname, '')) AS fullname,
  lastname,
  firstname,
  emailaddress1,
  Telefonliste.BusinessTelephoneNumber as telephone1,
  Telefonliste.MobileTelephoneNumber as mobilephone,
  Telefonliste.HomeTelephoneNumber as telephone2,
  Telefonliste.Business2TelephoneNumber as telephone3
  
FROM Telefonliste
ORDER BY lastname COLLATE GERMAN, firstname COLLATE GERMAN
